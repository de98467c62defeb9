#include "remote/desktop_page.h"
