# Checks every module of the registry against the tree and the test list.
#   cmake -DMODULES=<name>=<family>;... -DFAMILIES=<family>;... -DSOURCE_DIR=...
#         -DBINARY_DIR=... -DCTEST=... -DPYTHON=... -DELF_CHECK=ON|OFF -P check_registry.cmake
# Prints one "registry: module <name>: ..." line per gap, or the count.

cmake_minimum_required(VERSION 3.25)

set(problems)
macro(gap module what)
  list(APPEND problems "registry: module ${module}: ${what}")
endmacro()

# The Android.bp files of the tree, read once.
file(GLOB bp_files ${SOURCE_DIR}/Android.bp ${SOURCE_DIR}/*/Android.bp)
set(bp_text)
foreach(bp ${bp_files})
  file(READ ${bp} text)
  string(APPEND bp_text "${text}")
endforeach()

# The registered tests, as ctest lists them.
execute_process(COMMAND ${CTEST} --test-dir ${BINARY_DIR} -N
  OUTPUT_VARIABLE test_list RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "registry: module list: ctest -N failed with ${rc}")
endif()

# The scripts read the families from the registry too (scripts/families).
execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/scripts/families
  OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
string(STRIP "${listed}" listed)
string(REPLACE "\n" ";" listed "${listed}")
if(rc OR NOT listed STREQUAL FAMILIES)
  list(JOIN listed ", " shown)
  list(JOIN FAMILIES ", " expected)
  list(APPEND problems "registry: module families: scripts/families prints \"${shown}\" (status ${rc}), expected \"${expected}\"")
endif()

# A family's test suites are named for it, in CamelCase: a_b's are AB/AB*.
function(family_suite family out)
  string(REPLACE "_" ";" words ${family})
  set(camel)
  foreach(word ${words})
    string(SUBSTRING ${word} 0 1 head)
    string(SUBSTRING ${word} 1 -1 tail)
    string(TOUPPER ${head} head)
    string(APPEND camel ${head}${tail})
  endforeach()
  set(${out} "${camel}/${camel}[A-Za-z]*\\." PARENT_SCOPE)
endfunction()

set(count 0)
foreach(entry ${MODULES})
  string(REPLACE "=" ";" entry ${entry})
  list(GET entry 0 module)
  list(GET entry 1 family)
  math(EXPR count "${count} + 1")
  family_suite(${family} suite)
  set(sample ${SOURCE_DIR}/camhost/samples/${module}.json)
  if(NOT EXISTS ${sample})
    gap(${module} "no sample description camhost/samples/${module}.json")
  else()
    file(READ ${sample} json)
    string(JSON described ERROR_VARIABLE err GET "${json}" module)
    if(NOT described STREQUAL module)
      gap(${module} "camhost/samples/${module}.json describes \"${described}\", expected \"${module}\"")
    endif()
  endif()

  if(NOT bp_text MATCHES "name: \"libmmcamera_${module}_eeprom\"")
    gap(${module} "no Android.bp module libmmcamera_${module}_eeprom")
  elseif(NOT bp_text MATCHES "\"-DEEPROM_MODULE=${module}\"")
    gap(${module} "no Android.bp cflags -DEEPROM_MODULE=${module}")
  endif()

  set(expected "Load\\.${module}\\.WithUtilityLibrary" "AllModules/Integrity\\.[^ ]*${module}"
               "${suite}[^ ]*${module}")
  if(ELF_CHECK)
    list(APPEND expected "Elf\\.${module}[^_a-z0-9]")
  endif()
  foreach(pattern ${expected})
    string(REGEX MATCH "Test +#[0-9]+: ${pattern}" found "${test_list}")
    if(NOT found)
      gap(${module} "no registered test matching ${pattern}")
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n" text)
  message("${text}")
  message(FATAL_ERROR "registry: ${CMAKE_CURRENT_LIST_FILE} found gaps")
endif()
message("registry: ${count} modules checked")
