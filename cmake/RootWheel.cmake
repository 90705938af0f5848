# ROOT from the Python package index, for a build and for a project that finds
# an installed DriftKit.
#
# dk_locate_root(): without ROOT_DIR (and with no ROOT found otherwise, as in
# `pip install .`, whose isolated build does not see the environment's
# packages), ROOT is the wheel in the site-packages of the Python that builds:
# Python_EXECUTABLE (set by scikit-build-core) or python3 on PATH.
#
# The wheel's exported targets name <site-packages>/../mock_site_packages/ROOT (and cppyy),
# a directory of the machine that built it. Where that directory is missing,
# ROOT's CMake files are copied into the build tree with the real paths written
# in, and ROOT_DIR points to the copy; the environment itself is not touched.
# DriftKitConfig.cmake calls the same function, so that a downstream project
# finds the same ROOT in a fresh virtual environment.

function(dk_root_wheel_dir out)
  set(${out} "" PARENT_SCOPE)
  set(python "${Python_EXECUTABLE}")
  if(NOT python)
    set(python "${Python3_EXECUTABLE}")
  endif()
  if(NOT python)
    find_program(DK_PYTHON NAMES python3 python)
    set(python "${DK_PYTHON}")
  endif()
  if(NOT python)
    return()
  endif()
  execute_process(COMMAND "${python}" -c "import sysconfig; print(sysconfig.get_paths()['purelib'])"
    OUTPUT_VARIABLE site OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0 AND EXISTS "${site}/ROOT/cmake/ROOTConfig.cmake")
    set(${out} "${site}/ROOT/cmake" PARENT_SCOPE)
  endif()
endfunction()

# ROOT_DIR, repaired when it is a ROOT wheel whose targets name a missing directory.
function(dk_repair_root_wheel workdir)
  if(NOT ROOT_DIR OR NOT EXISTS "${ROOT_DIR}/ROOTConfig-targets.cmake")
    return()
  endif()
  get_filename_component(rootsys "${ROOT_DIR}/.." REALPATH)
  # the targets' _IMPORT_PREFIX: four levels above ROOTConfig-targets.cmake
  get_filename_component(site "${rootsys}/.." REALPATH)
  get_filename_component(prefix "${site}/.." REALPATH)
  file(STRINGS "${ROOT_DIR}/ROOTConfig-targets.cmake" mock REGEX "mock_site_packages" LIMIT_COUNT 1)
  if(NOT mock OR EXISTS "${prefix}/mock_site_packages/ROOT")
    return()
  endif()
  set(copy "${workdir}/root-cmake")
  file(REMOVE_RECURSE "${copy}")
  file(COPY "${ROOT_DIR}/" DESTINATION "${copy}" PATTERN "ROOTConfig*.cmake" EXCLUDE)
  file(GLOB configs "${ROOT_DIR}/ROOTConfig*.cmake")
  foreach(f ${configs})
    file(READ "${f}" text)
    string(REPLACE "\${_IMPORT_PREFIX}/mock_site_packages/" "${site}/" text "${text}")
    string(REPLACE "\${_IMPORT_PREFIX}" "${prefix}" text "${text}")
    string(REPLACE "\${_thisdir}/../" "${rootsys}/" text "${text}")
    get_filename_component(name "${f}" NAME)
    file(WRITE "${copy}/${name}" "${text}")
  endforeach()
  message(STATUS "ROOT wheel at ${rootsys}: its CMake targets repaired in ${copy}")
  set(ROOT_DIR "${copy}" CACHE PATH "ROOT's CMake configuration" FORCE)
  set(ROOT_DIR "${copy}" PARENT_SCOPE)
endfunction()

# Without ROOT_DIR the ROOT of the building Python comes first (the one
# `import ROOT` gives at run time); without one there, find_package searches as usual.
macro(dk_locate_root)
  if(NOT ROOT_DIR)
    dk_root_wheel_dir(_dk_root_dir)
    if(_dk_root_dir)
      set(ROOT_DIR "${_dk_root_dir}" CACHE PATH "ROOT's CMake configuration")
    endif()
    unset(_dk_root_dir)
  endif()
  dk_repair_root_wheel("${CMAKE_BINARY_DIR}")
endmacro()
