/*
 * Each key is a function-local static, so there is one instance per key, built on the first call;
 * C++ makes that first construction thread-safe.
 */
#include "root_keys.h"

#include "navigator.h"
#include "snack_bar_host.h"

namespace quorrel::core {

GlobalViewKey<Navigator> &rootNavigatorKey()
{
    static GlobalViewKey<Navigator> key;
    return key;
}

GlobalViewKey<SnackBarHost> &rootScaffoldMessengerKey()
{
    static GlobalViewKey<SnackBarHost> key;
    return key;
}

} // namespace quorrel::core
