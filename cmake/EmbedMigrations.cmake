# Run as a script: writes a C++ source holding every migration script as text, in version order.
# Inputs: MIGRATIONS_DIR, OUTPUT.
file(GLOB scripts RELATIVE "${MIGRATIONS_DIR}" "${MIGRATIONS_DIR}/[0-9][0-9][0-9].sql")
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
list(LENGTH scripts count)
file(WRITE "${OUTPUT}.tmp" "// Generated from src/db/migrations at build time; do not edit.\n"
  "#include \"db/migrations.hpp\"\n\nnamespace db {\n\n"
  "const std::array<Migration, ${count}> MIGRATIONS = {{\n${body}}};\n\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
