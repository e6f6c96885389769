#pragma once
// The program version the programs report to the server and compare update versions with.
inline constexpr const char *kProgramVersion = "1.3.3.5";
