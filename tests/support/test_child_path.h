#pragma once

#include <QString>

namespace quorrel::test {

// The helper program for process tests (test_child.cpp), found in the folder that CTest names
// in QUORREL_TEST_HELPERS. Empty when the variable is not set.
QString testChildProgram();

} // namespace quorrel::test
