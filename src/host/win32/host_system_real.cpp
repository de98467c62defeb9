/*
 * The product's choice of table: every call goes to the real system functions.
 */
#include "host_system.h"

const HostSystem &hostSystem()
{
    return realHostSystem();
}
