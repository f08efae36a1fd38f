# The release's install steps that are more than a copy (packaging/CMakeLists.txt
# sets RELEASE_* and includes this file from its install rules). They write into
# the folder being installed, $DESTDIR$CMAKE_INSTALL_PREFIX:
#   binaries  the programs stripped, and the DLL stripped with a debug link to
#             morvane_sb_tcp.dll.debug
#   symbols   morvane_sb_tcp.dll.debug, the DLL's debug information
#   finish    SHA256SUMS of the folder's files, fixed permissions,
#             and every file and folder with the same time
# The same commit gives the same bytes: the PE time stamp that strip and
# objcopy write, and the files' times, are SOURCE_DATE_EPOCH, the commit's time
# unless given (the link leaves no time stamp of its own, and the debug
# information holds no source paths).

set(release_folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(MAKE_DIRECTORY "${release_folder}")

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${RELEASE_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR commit_time STREQUAL "")
    set(commit_time 1767225600)  # no history (an unpacked source archive): a fixed date
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
endif()

function(release_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "release: '${ARGN}' failed (${rc})")
  endif()
endfunction()

if(RELEASE_STEP STREQUAL "binaries")
  foreach(program IN LISTS RELEASE_PROGRAMS)
    get_filename_component(name "${program}" NAME)
    message(STATUS "Installing (stripped): ${release_folder}/${name}")
    release_run("${RELEASE_STRIP}" --strip-all -o "${release_folder}/${name}" "${program}")
  endforeach()
  # The debug link holds the debug file's checksum: objcopy reads it beside
  # the DLL, in a folder of the build (the debug file ships on its own).
  get_filename_component(dll_name "${RELEASE_DLL}" NAME)
  file(REMOVE_RECURSE "${RELEASE_WORK_DIR}")
  file(MAKE_DIRECTORY "${RELEASE_WORK_DIR}")
  release_run("${RELEASE_OBJCOPY}" --only-keep-debug "${RELEASE_DLL}" "${RELEASE_WORK_DIR}/${dll_name}.debug")
  release_run("${RELEASE_STRIP}" --strip-all -o "${RELEASE_WORK_DIR}/${dll_name}" "${RELEASE_DLL}")
  execute_process(COMMAND "${RELEASE_OBJCOPY}" --add-gnu-debuglink=${dll_name}.debug ${dll_name}
                  WORKING_DIRECTORY "${RELEASE_WORK_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "release: the debug link of ${dll_name} failed (${rc})")
  endif()
  message(STATUS "Installing (stripped, with a debug link): ${release_folder}/${dll_name}")
  file(COPY_FILE "${RELEASE_WORK_DIR}/${dll_name}" "${release_folder}/${dll_name}")
elseif(RELEASE_STEP STREQUAL "symbols")
  get_filename_component(dll_name "${RELEASE_DLL}" NAME)
  message(STATUS "Installing: ${release_folder}/${dll_name}.debug")
  release_run("${RELEASE_OBJCOPY}" --only-keep-debug "${RELEASE_DLL}" "${release_folder}/${dll_name}.debug")
elseif(RELEASE_STEP STREQUAL "finish")
  file(GLOB files RELATIVE "${release_folder}" "${release_folder}/*")
  list(REMOVE_ITEM files SHA256SUMS)
  list(SORT files)
  set(sums "")
  foreach(name IN LISTS files)
    file(SHA256 "${release_folder}/${name}" sum)
    string(APPEND sums "${sum}  ${name}\n")
  endforeach()
  file(WRITE "${release_folder}/SHA256SUMS" "${sums}")
  foreach(name IN LISTS files ITEMS SHA256SUMS)
    if(name MATCHES "\\.(exe|dll)$")
      file(CHMOD "${release_folder}/${name}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
           GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD "${release_folder}/${name}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
  file(CHMOD "${release_folder}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  release_run(touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" "${release_folder}")
  foreach(name IN LISTS files ITEMS SHA256SUMS)
    release_run(touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" "${release_folder}/${name}")
  endforeach()
else()
  message(FATAL_ERROR "release: no step '${RELEASE_STEP}'")
endif()
