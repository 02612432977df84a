# The page embedded into the program: the page build named by TARNOVELLE_PAGE_DIST, or, while that folder does
# not exist, the small fixture page of the shell tests, so the shell builds, runs and tests on its own.

set(TARNOVELLE_PAGE_DIST "${PROJECT_SOURCE_DIR}/ui/dist" CACHE PATH "The page build folder to embed")
set(TARNOVELLE_FIXTURE_PAGE "${PROJECT_SOURCE_DIR}/tests/shell/fixture_page")

# Globbing both folders at every build notices a page build appearing, changing or going away.
file(GLOB_RECURSE _page_dist_files CONFIGURE_DEPENDS "${TARNOVELLE_PAGE_DIST}/*")
file(GLOB_RECURSE _fixture_page_files CONFIGURE_DEPENDS "${TARNOVELLE_FIXTURE_PAGE}/*")
if(EXISTS "${TARNOVELLE_PAGE_DIST}/index.html")
  set(TARNOVELLE_EMBEDDED_PAGE "${TARNOVELLE_PAGE_DIST}")
  set(_page_files ${_page_dist_files})
else()
  set(TARNOVELLE_EMBEDDED_PAGE "${TARNOVELLE_FIXTURE_PAGE}")
  set(_page_files ${_fixture_page_files})
  message(STATUS "No page build at ${TARNOVELLE_PAGE_DIST}: embedding the fixture page")
endif()

add_executable(embed-page-assets "${PROJECT_SOURCE_DIR}/tools/embed-page-assets.cpp")
target_link_libraries(embed-page-assets PRIVATE PkgConfig::BROTLI_ENC OpenSSL::Crypto)
target_compile_options(embed-page-assets PRIVATE -Wall -Wextra)
# It shares the command-line check of the other tools, a header of the core layer that needs nothing else.
target_include_directories(embed-page-assets PRIVATE "${PROJECT_SOURCE_DIR}/src")

set(_page_source "${CMAKE_BINARY_DIR}/page/page_assets_embedded.cpp")
add_custom_command(
  OUTPUT "${_page_source}"
  COMMAND embed-page-assets "${TARNOVELLE_EMBEDDED_PAGE}" "${_page_source}" "${CMAKE_BINARY_DIR}/page/blobs"
  DEPENDS embed-page-assets ${_page_files}
  COMMENT "Embedding the page from ${TARNOVELLE_EMBEDDED_PAGE}")

# The embedded set alone, so the program and the asset tests share one copy.
add_library(tarnovelle_page STATIC "${_page_source}")
target_include_directories(tarnovelle_page PUBLIC "${PROJECT_SOURCE_DIR}/src")
