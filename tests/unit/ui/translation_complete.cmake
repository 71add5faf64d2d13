# Fails unless the German translation is up to date with the sources and complete: lupdate run
# over the sources on a copy must change nothing, and nothing may be left untranslated.
#   cmake -DLUPDATE=… -DSOURCE_DIR=<project>/src -DTS_FILE=… -DWORK_DIR=… -P translation_complete.cmake
file(MAKE_DIRECTORY "${WORK_DIR}")
get_filename_component(name "${TS_FILE}" NAME)
set(copy "${WORK_DIR}/${name}")
file(COPY_FILE "${TS_FILE}" "${copy}")
execute_process(
  COMMAND "${LUPDATE}" -extensions cpp,h,qml -no-obsolete -locations none -silent
          "${SOURCE_DIR}" -ts "${copy}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${result})")
endif()
file(READ "${TS_FILE}" committed)
file(READ "${copy}" updated)
if(NOT committed STREQUAL updated)
  message(FATAL_ERROR "${name} is behind the sources: run `cmake --build build --target "
                      "update_translations` and translate what it adds.")
endif()
string(FIND "${committed}" "type=\"unfinished\"" unfinished)
if(NOT unfinished EQUAL -1)
  message(FATAL_ERROR "${name} has untranslated sentences.")
endif()
