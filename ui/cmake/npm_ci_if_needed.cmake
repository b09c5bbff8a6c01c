# Installs the page's npm packages when node_modules is missing or older than
# package-lock.json; otherwise does nothing. Run with
#   cmake -DNPM=<npm> -DUI_DIR=<ui folder> -P npm_ci_if_needed.cmake

set(installed "${UI_DIR}/node_modules/.package-lock.json")
set(lock "${UI_DIR}/package-lock.json")

if(EXISTS "${installed}" AND NOT "${lock}" IS_NEWER_THAN "${installed}")
  return()
endif()

message(STATUS "Installing the page's npm packages")
execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
                WORKING_DIRECTORY "${UI_DIR}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
endif()
# npm writes this file itself; the touch makes it newer than the lockfile.
file(TOUCH "${installed}")
