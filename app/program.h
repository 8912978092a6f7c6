// The program body: where the settings and the data files lie, the locale,
// then the main frame.
#pragma once

#include <string>

namespace pw::app {

// The folder of the running program file (UTF-8, no trailing '/').
std::string ProgramDir();

// Makes `data_dir` (UTF-8; empty: the current directory) the data folder,
// creating it when missing, and sets GLO:StNameIniFile for a program in
// `program_dir`. False with `error` (UTF-8) when the folder cannot be made.
bool PrepareProgram(const std::string& program_dir, const std::string& data_dir, std::string& error);

// Runs on the program's first thread: the locale, then Main.
void ProgramBody();

}  // namespace pw::app
