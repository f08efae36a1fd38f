# Checks the bridge's layers with the compiler itself: each folder's code sees
# the headers of its own folder and of the folders below it, and no other.
# For every folder, a one-line probe that includes a header of each other
# folder is compiled with that folder's include path: it must build for the
# folders below and fail with a missing header for the rest.
#
#   cmake -DCXX=<compiler> -DWORK=<scratch folder> -DINCLUDES_<folder>=<dir|dir|...> ...
#         -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
set(folders platform support game link overlay effects core)
set(below_platform "")
set(below_support platform)
set(below_game support platform)
set(below_link support platform)
set(below_overlay support platform)
set(below_effects game link support platform)
set(below_core effects game link overlay support platform)
set(header_platform platform/files.hpp)
set(header_support support/logger.hpp)
set(header_game game/game_link.hpp)
set(header_link link/connector.hpp)
set(header_overlay overlay/overlay.hpp)
set(header_effects effects/effect_engine.hpp)
set(header_core core/bridge.hpp)

file(MAKE_DIRECTORY ${WORK})
set(failures "")
foreach(folder IN LISTS folders)
  string(REPLACE "|" ";" dirs "${INCLUDES_${folder}}")
  set(flags "")
  foreach(dir IN LISTS dirs)
    list(APPEND flags -I${dir})
  endforeach()
  foreach(other IN LISTS folders)
    set(probe ${WORK}/${folder}_includes_${other}.cpp)
    file(WRITE ${probe} "#include \"${header_${other}}\"\n")
    execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -DMORVANE_SB_VERSION="0" ${flags} ${probe}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(other STREQUAL folder OR other IN_LIST below_${folder})
      if(NOT result EQUAL 0)
        list(APPEND failures "${folder} cannot include ${header_${other}}:\n${out}")
      endif()
    elseif(result EQUAL 0)
      list(APPEND failures "${folder} can include ${header_${other}}, from a folder above or beside it")
    elseif(NOT out MATCHES "${header_${other}}")
      list(APPEND failures "${folder} including ${header_${other}} failed for another reason:\n${out}")
    endif()
  endforeach()
endforeach()
if(failures)
  string(JOIN "\n" text ${failures})
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "every folder sees its own headers and those below it, and no other")
