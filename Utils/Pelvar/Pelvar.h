// Pelvar: repairs the "Create" stamps of the article log and of the price log
// (ArticleLogRepair.h). It runs in the repair programs' frame (ProgramFrame):
// options -se, -usr, -psw and -app, connection, the environment check of the
// -app application, then its job. Result codes: 0 done or help, -1 argument
// error, -2 library exception (a failed repair among them, the articles
// before it staying repaired), -3 other standard exception, -4 anything else.
#pragma once

#include <cstdint>
#include <string>

class ProgramFrame;

// The program; returns its result code.
int PelvarMain(int argc, char** argv);

// The program's frame, whose steps can also be run one by one.
ProgramFrame& PelvarProgramFrame();

// A text of Pelvar's string table, "&" markers removed; "" when missing.
std::string PelvarText(uint32_t id);

// The source file Pelvar's own failures name.
inline constexpr const char* kPelvarMainFile = "Utils/Pelvar/Pelvar";
