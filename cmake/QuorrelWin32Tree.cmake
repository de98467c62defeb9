# The Windows tree: the Qt-free host (src/host/win32), the Win32 forms of the native plug-ins and
# the programs the wine tests run (a stand-in engine, logging plug-ins, probes). Debian has no Qt
# for Windows, so the engine and the application are not part of it.
enable_language(C RC)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(QUORREL_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# The programs carry their own C and C++ run-time, so a bare wine prefix (or Windows) runs them.
add_link_options(-static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread
                 -Wl,--no-whole-archive,-Bdynamic)

# nlohmann/json is header-only: the Windows tree takes the build machine's copy through a folder
# that holds nothing else, so no other Linux header reaches the mingw compiler.
find_path(QUORREL_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
set(json_include "${CMAKE_BINARY_DIR}/third_party")
file(MAKE_DIRECTORY "${json_include}")
file(CREATE_LINK "${QUORREL_NLOHMANN_JSON_DIR}/nlohmann" "${json_include}/nlohmann" SYMBOLIC)
add_library(quorrel_json INTERFACE)
target_include_directories(quorrel_json SYSTEM INTERFACE "${json_include}")

set(QUORREL_BIN_DIR "${CMAKE_BINARY_DIR}/bin")
set(QUORREL_DATA_DIR "${QUORREL_BIN_DIR}/data")

add_subdirectory(src/host/win32)
add_subdirectory(src/engine/plugins/win32)
if(QUORREL_BUILD_TESTS)
  add_subdirectory(tests/windows/win32)
endif()
add_subdirectory(bench/win32)
