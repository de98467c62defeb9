# Build settings of the program. Every value may be set with -D at configure time;
# "not-configured" marks a setting left unset and counts as empty everywhere.
set(QUORREL_SENTINEL "not-configured")

set(QUORREL_PRODUCT_VERSION "0.1.0+0" CACHE STRING "Product version record: version+build")
set(QUORREL_BACKEND_BASE_URL "${QUORREL_SENTINEL}" CACHE STRING "Built-in backend base address")
set(QUORREL_CRASH_REPORT_DSN "${QUORREL_SENTINEL}" CACHE STRING "Crash-report endpoint address")
set(QUORREL_HOMEPAGE_BASE_URL "${QUORREL_SENTINEL}" CACHE STRING "HOMEPAGE_BASE_URL")
set(QUORREL_CUSTOMER_FRONTEND_URL "${QUORREL_SENTINEL}" CACHE STRING "CUSTOMER_FRONTEND_URL")
set(QUORREL_GIT_API_BASE_URL "${QUORREL_SENTINEL}" CACHE STRING "GIT_API_BASE_URL")
set(QUORREL_REMOTE_DEVELOPMENT_GATEWAY_LOCAL_PORT "3005" CACHE STRING "REMOTE_DEVELOPMENT_GATEWAY_LOCAL_PORT")
set(QUORREL_OLMUTH_VSCODE_VSIX_URL "" CACHE STRING "OLMUTH_VSCODE_VSIX_URL")
set(QUORREL_FORMER_API_HOST "${QUORREL_SENTINEL}" CACHE STRING "Former API host of the platform")
set(QUORREL_CURRENT_API_HOST "${QUORREL_SENTINEL}" CACHE STRING "Current API host replacing the former one")
set(QUORREL_FORMER_WEB_HOSTS "${QUORREL_SENTINEL}" CACHE STRING
    "Hosts of the former web domain, separated by semicolons")
set(QUORREL_APP_USER_MODEL_ID "Trelvix.Quorrel" CACHE STRING "Application user model id")
