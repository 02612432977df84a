# Run as a script: writes the elements of the embedded migration list, every script as text in version order, for
# db/migrations.hpp to include inside its list. Inputs: MIGRATIONS_DIR, SCRIPTS (the scripts' file names in that
# folder, separated by commas), OUTPUT.
string(REPLACE "," ";" scripts "${SCRIPTS}")
list(SORT scripts)
set(body "")
foreach(script IN LISTS scripts)
  string(REGEX REPLACE "\\.sql$" "" key "${script}")
  file(READ "${MIGRATIONS_DIR}/${script}" sql)
  if(sql MATCHES "\\)tnvsql\"")
    message(FATAL_ERROR "${script} contains the raw-string delimiter")
  endif()
  string(APPEND body "    Migration { \"${key}\", R\"tnvsql(${sql})tnvsql\" },\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from src/db/migrations at build time; do not edit.\n${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
