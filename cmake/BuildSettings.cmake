# Build profile and the addresses of each profile. The hosts below are placeholders under a
# reserved example domain; a release build sets the real ones on the cmake command line.
set(ZUMIRA_PROFILE "prod" CACHE STRING "Build profile: prod or test3")
set_property(CACHE ZUMIRA_PROFILE PROPERTY STRINGS prod test3)
if(NOT ZUMIRA_PROFILE MATCHES "^(prod|test3)$")
  message(FATAL_ERROR "ZUMIRA_PROFILE must be prod or test3, not '${ZUMIRA_PROFILE}'")
endif()
set(ZUMIRA_VERSION "0.0.1" CACHE STRING "Release version (empty for a development build, shown as dev)")

set(ZUMIRA_PROD_AUTH_BASE_URL "https://www.lanqi-coffee.example" CACHE STRING "prod: login site base URL")
set(ZUMIRA_PROD_ORDER_MCP_URL "https://mcp.lanqi-coffee.example/order/user/mcp" CACHE STRING "prod: order MCP endpoint")
set(ZUMIRA_TEST3_AUTH_BASE_URL "https://test3.lanqi-coffee.example" CACHE STRING "test3: login site base URL")
set(ZUMIRA_TEST3_ORDER_MCP_URL "https://mcp-test3.lanqi-coffee.example/order/user/mcp" CACHE STRING "test3: order MCP endpoint")
set(ZUMIRA_MAP_MCP_HOST "mcp.map-provider.example" CACHE STRING "Host name of the map provider's MCP endpoint")
set(ZUMIRA_ORDER_DOMAIN_WORD "lanqi-coffee" CACHE STRING "The order service's domain word")

set(ZUMIRA_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/src/env/build_settings.h.in ${ZUMIRA_GENERATED_DIR}/env/build_settings.h @ONLY)
