// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Line reader shared by the backend configuration file and the model feature
// files: lines of at most 4095 characters, trimmed at both ends; empty lines
// and "#" comments are skipped, longer lines are skipped whole and logged.
#ifndef TESSEL_BACKEND_CONFIG_CONFLINES_H
#define TESSEL_BACKEND_CONFIG_CONFLINES_H

#include <cstdio>
#include <string>
#include <vector>

#include "backend/config/CLogger.h"

namespace conflines {

constexpr std::size_t kMaxLine = 4095;

constexpr std::size_t kMaxLines = 10000;

// Opens a configuration or model file for reading, only when it is a regular
// file: a FIFO, device or directory is skipped with a log line (it could
// block the front end's thread or never end). NULL when not opened.
FILE *OpenRegular(const char *path, CLogger &log);

// Reads every meaningful line of an open file (kMaxLines at most; the rest
// is ignored and logged).
std::vector<std::string> ReadLines(FILE *file, CLogger &log);

// Splits at every '=' and drops the empty pieces.
std::vector<std::string> SplitAtEquals(const std::string &line);

}  // namespace conflines

#endif
