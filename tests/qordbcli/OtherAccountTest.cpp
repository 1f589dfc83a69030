// The child process of another account that the engine's tests run: what it
// writes on standard error before the test joins it never holds it up, as a
// pipe that the test reads only at the end would once full.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "OtherAccount.h"

namespace qordbtest {
namespace {

// A child that writes a megabyte on standard error (many times what a pipe
// holds) and then says so: it says so while the test has read nothing, and
// the test gets all it wrote when it joins it.
TEST(OtherAccountTest, AChildWritingMuchOnStandardErrorGoesOnBeforeItIsJoined) {
    if (!OtherAccount::Possible()) {
        GTEST_SKIP() << "only root may run code as another account";
    }
    constexpr int kLines = 10000;
    const std::string line = std::string(99, 'x') + "\n";
    OtherAccount child([&](OtherAccount& self) {
        for (int i = 0; i < kLines; ++i) {
            if (write(STDERR_FILENO, line.data(), line.size()) !=
                static_cast<ssize_t>(line.size())) {
                return;
            }
        }
        self.Tell("written");
    });
    // At least a minute (a millisecond a look, longer when loaded): a child
    // that can write goes on within it; one that waits for the test to read
    // never says it.
    for (int looks = 0; looks < 60000 && !child.Said(); ++looks) {
        usleep(1000);
    }
    ASSERT_TRUE(child.Said()) << "the child waits for its standard error to be read";
    EXPECT_EQ(child.Hear(), "written");
    std::string all;
    for (int i = 0; i < kLines; ++i) {
        all += line;
    }
    const std::string err = child.Join();
    EXPECT_EQ(err.size(), all.size());
    EXPECT_TRUE(err == all) << "the child's standard error differs from what it wrote";
}

}  // namespace
}  // namespace qordbtest
