/*
 * Gives the program's name and version as one constant shared by all includers.
 */
#pragma once

inline constexpr const char* kVersionText = "Veltrane 1.0";
