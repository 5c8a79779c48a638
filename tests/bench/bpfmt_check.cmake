# Every Android.bp of the tree must be in bpfmt's form: `bpfmt -l` lists
# the files whose formatting differs. Given the files by name, because
# bpfmt walks folders only for files called Blueprints.
# cmake -DSOURCE_DIR=... -P bpfmt_check.cmake
cmake_minimum_required(VERSION 3.25)
find_program(BPFMT bpfmt)
if(NOT BPFMT)
  message("SKIPPED: bpfmt not installed (apt-get install blueprint-tools)")
  return()
endif()
file(GLOB_RECURSE bp_files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/Android.bp)
list(FILTER bp_files EXCLUDE REGEX "^(build|out|\\.git)/")
if(NOT bp_files)
  message(FATAL_ERROR "no Android.bp files found under ${SOURCE_DIR}")
endif()
execute_process(COMMAND ${BPFMT} -l ${bp_files}
                WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT listed STREQUAL "" OR NOT errors STREQUAL "")
  message(FATAL_ERROR "bpfmt -l lists files to reformat (bpfmt -w FILE):\n${listed}${errors}")
endif()
list(LENGTH bp_files count)
message("bpfmt: ${count} Android.bp files formatted")
