// A later start of the program, as far as the hand-over goes: what the host does before it
// creates the engine. Exit 0: handed over (the host would end here); 3: not handed over.
#include "deep_link_plugin.h"

int main(int argc, char **argv)
{
    return DeepLinkPluginHandOverToRunningInstance(argc - 1, argv + 1) ? 0 : 3;
}
