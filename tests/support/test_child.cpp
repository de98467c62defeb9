// Child program for process tests: the first argument picks what it does.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    if (std::strcmp(argv[1], "exit") == 0 && argc > 2)
        return std::atoi(argv[2]);
    std::fputs("unknown mode\n", stderr);
    return 2;
}
