// The headers nearly every test file includes, precompiled once for all test
// programs (ZK_PRECOMPILED_HEADERS). Only headers that no test file
// configures with macros of its own belong here; <regex>, <future> and
// <random>, which few files include, cost every compiler run more to load than
// they save.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
