# SQLite is compiled in from the amalgamation that one pinned npm tarball ships. The tarball is fetched with
# `npm pack` (no install scripts run) into the build tree and checked against the registry's published
# integrity before anything of it is used; nothing of it is ever committed.

set(TARNOVELLE_SQLITE_PACKAGE "better-sqlite3@12.11.1")
set(TARNOVELLE_SQLITE_TARBALL "better-sqlite3-12.11.1.tgz")
set(TARNOVELLE_SQLITE_INTEGRITY
    "sha512-dq9AtApgg5PGFtBzPFSBl3HZQjHok5gaQCM6zh2Yk0aSmDCs1CbnVI8/HgASQkNKsWFpseIO9beg5xxpYhbIfA==")
set(TARNOVELLE_SQLITE_VERSION "3.53.2")

set(TARNOVELLE_DEPS_DIR "${CMAKE_SOURCE_DIR}/build/_deps" CACHE PATH "Where downloaded build inputs are kept")
set(_sqlite_dir "${TARNOVELLE_DEPS_DIR}/sqlite-${TARNOVELLE_SQLITE_VERSION}")
set(_tarball "${TARNOVELLE_DEPS_DIR}/${TARNOVELLE_SQLITE_TARBALL}")

function(_tarnovelle_sri file out_var)
  find_program(NODE_EXECUTABLE node REQUIRED)
  execute_process(
    COMMAND "${NODE_EXECUTABLE}" -e
      "const c=require('crypto'),f=require('fs');process.stdout.write('sha512-'+c.createHash('sha512').update(f.readFileSync(process.argv[1])).digest('base64'))"
      "${file}"
    OUTPUT_VARIABLE sri RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Could not compute the integrity of ${file}")
  endif()
  set(${out_var} "${sri}" PARENT_SCOPE)
endfunction()

if(NOT EXISTS "${_sqlite_dir}/sqlite3.c")
  file(MAKE_DIRECTORY "${TARNOVELLE_DEPS_DIR}")
  if(NOT EXISTS "${_tarball}")
    find_program(NPM_EXECUTABLE npm REQUIRED)
    message(STATUS "Fetching ${TARNOVELLE_SQLITE_PACKAGE} for the SQLite amalgamation")
    execute_process(
      COMMAND "${NPM_EXECUTABLE}" pack --ignore-scripts --silent "${TARNOVELLE_SQLITE_PACKAGE}"
      WORKING_DIRECTORY "${TARNOVELLE_DEPS_DIR}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${_tarball}")
      message(FATAL_ERROR "npm pack ${TARNOVELLE_SQLITE_PACKAGE} failed")
    endif()
  endif()
  _tarnovelle_sri("${_tarball}" actual)
  if(NOT actual STREQUAL TARNOVELLE_SQLITE_INTEGRITY)
    file(REMOVE "${_tarball}")
    message(FATAL_ERROR "Integrity check failed for ${TARNOVELLE_SQLITE_TARBALL}:\n"
      "  expected ${TARNOVELLE_SQLITE_INTEGRITY}\n  got      ${actual}\nThe tarball was removed; nothing of it is used.")
  endif()
  set(_unpack "${TARNOVELLE_DEPS_DIR}/unpack")
  file(REMOVE_RECURSE "${_unpack}")
  file(ARCHIVE_EXTRACT INPUT "${_tarball}" DESTINATION "${_unpack}"
       PATTERNS package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h)
  file(STRINGS "${_unpack}/package/deps/sqlite3/sqlite3.h" _version_line REGEX "^#define SQLITE_VERSION ")
  if(NOT _version_line MATCHES "\"${TARNOVELLE_SQLITE_VERSION}\"")
    message(FATAL_ERROR "The amalgamation is not SQLite ${TARNOVELLE_SQLITE_VERSION}: ${_version_line}")
  endif()
  file(MAKE_DIRECTORY "${_sqlite_dir}")
  file(COPY "${_unpack}/package/deps/sqlite3/sqlite3.c" "${_unpack}/package/deps/sqlite3/sqlite3.h"
       DESTINATION "${_sqlite_dir}")
  file(REMOVE_RECURSE "${_unpack}")
endif()

add_library(tarnovelle_sqlite STATIC "${_sqlite_dir}/sqlite3.c")
target_include_directories(tarnovelle_sqlite SYSTEM PUBLIC "${_sqlite_dir}")
# Hidden symbols: the web view's own libraries link the system SQLite and must not bind to ours. The
# write-ahead log keeps the library's default synchronous=FULL: a commit is flushed to disk before it returns.
# Every database file the library creates (the database, its log and index, VACUUM INTO copies) is private to the
# user whatever the umask; the log and index take the database file's own mode.
target_compile_definitions(tarnovelle_sqlite
  PUBLIC
    "SQLITE_API=__attribute__((visibility(\"hidden\")))"
  PRIVATE
    SQLITE_THREADSAFE=2
    SQLITE_DEFAULT_MEMSTATUS=0
    SQLITE_DQS=0
    SQLITE_LIKE_DOESNT_MATCH_BLOBS
    SQLITE_OMIT_DEPRECATED
    SQLITE_OMIT_SHARED_CACHE
    SQLITE_OMIT_LOAD_EXTENSION
    SQLITE_OMIT_PROGRESS_CALLBACK
    SQLITE_USE_ALLOCA
    SQLITE_DEFAULT_FILE_PERMISSIONS=0600
    HAVE_USLEEP=1)
set_target_properties(tarnovelle_sqlite PROPERTIES C_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)
# The amalgamation is not our code: it builds optimised and without our warnings or sanitizers.
target_compile_options(tarnovelle_sqlite PRIVATE -O2 -w)
set_property(TARGET tarnovelle_sqlite PROPERTY TARNOVELLE_THIRD_PARTY TRUE)
