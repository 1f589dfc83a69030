#include "Utils/Pelvar/Pelvar.h"

#include "GenModules/QorUtils/QorWinUtils.h"
#include "GenModules/apputils/ProgramFrame.h"
#include "Utils/Pelvar/ArticleLogRepair.h"

namespace {

// The lines Pelvar's own failures name: the environment check, the
// connection, the databases.
constexpr int32_t kEnvironmentLine = 51;
constexpr int32_t kConnectionLine = 62;
constexpr int32_t kTablesLine = 66;

// The program's frame, built before PelvarMain runs.
ProgramFrame PelvarFrame(PelvarText, RepairArticleLog,
                         {kPelvarMainFile, kEnvironmentLine, kConnectionLine, kTablesLine});

}  // namespace

std::string PelvarText(uint32_t id) {
    return LoadResStringByModule(id, "", false, true);
}

ProgramFrame& PelvarProgramFrame() {
    return PelvarFrame;
}

int PelvarMain(int argc, char** argv) {
    return PelvarFrame.Main(argc, argv);
}
