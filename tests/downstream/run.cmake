# Installs the build tree into a prefix and moves the prefix elsewhere; then
# builds the downstream project against the moved copy with find_package(DriftKit)
# (ROOT found by the package configuration's find_dependency, on
# CMAKE_PREFIX_PATH), runs its program, and has ROOT's interpreter and Python
# find the installed classes by name.
#   cmake -DBUILD=<build dir> -DSRC=<this dir> -DROOT_DIR=<ROOT's cmake dir> -DCXX=<compiler>
#         -DPYTHON=<python> -DVERSION=<DriftKit's version> -P run.cmake
set(work ${BUILD}/downstream)
set(installed ${work}/installed)
set(prefix ${work}/moved/prefix)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

step(${CMAKE_COMMAND} --install ${BUILD} --prefix ${installed})
file(MAKE_DIRECTORY ${work}/moved)
file(RENAME ${installed} ${prefix})
# the dictionary's C++ module with its maps, or the plain dictionary's _rdict.pcm
if(EXISTS ${BUILD}/lib/DriftKit.pcm)
  set(dictionary lib/DriftKit.pcm lib/module.modulemap include/DriftKit/module.modulemap)
else()
  set(dictionary lib/libDriftKit_rdict.pcm)
endif()
foreach(f include/DriftKit/MeasureWF.h lib/libDriftKit.so lib/libDriftKit.rootmap ${dictionary}
          lib/cmake/DriftKit/DriftKitConfig.cmake bin/driftsim python/driftkit/__init__.py)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# relocatable: the package configuration names neither the build's ROOT nor the
# install prefix, and the library and the programs find theirs relative to themselves
get_filename_component(rootsys ${ROOT_DIR}/.. REALPATH)
file(GLOB configs ${prefix}/lib/cmake/DriftKit/DriftKit*.cmake)
foreach(f ${configs})
  file(READ ${f} text)
  foreach(p ${installed} ${BUILD} ${rootsys} mock_site_packages/ROOT)
    string(FIND "${text}" "${p}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${f} names ${p}")
    endif()
  endforeach()
endforeach()
foreach(f lib/libDriftKit.so bin/driftsim bin/driftkit)
  file(READ_ELF ${prefix}/${f} RUNPATH runpath)
  if(NOT runpath MATCHES "^[$]ORIGIN(/[.][.]/lib)?[:;]")
    message(FATAL_ERROR "${f}: RUNPATH ${runpath}")
  endif()
endforeach()
# ROOT through find_dependency, on CMAKE_PREFIX_PATH (no ROOT_DIR)
set(ENV{CMAKE_PREFIX_PATH} "${prefix}:${rootsys}")
step(${CMAKE_COMMAND} -S ${SRC} -B ${work}/build -DCMAKE_CXX_COMPILER=${CXX})
file(READ ${work}/build/CMakeCache.txt cache)
if(NOT cache MATCHES "DRIFTKIT_FOUND_VERSION:INTERNAL=${VERSION}\n")
  message(FATAL_ERROR "find_package(DriftKit) did not give DriftKit_VERSION ${VERSION}")
endif()
step(${CMAKE_COMMAND} --build ${work}/build)
# the program finds the installed library through its run path, nothing in the
# environment (which may point into the build tree)
set(ENV{LD_LIBRARY_PATH} "")
set(ENV{ROOT_INCLUDE_PATH} "")
step(${work}/build/driftkit-user ${work})
step(${prefix}/bin/driftkit --help)

# the interpreter and Python find the classes through the installed rootmap
file(WRITE ${work}/user.C "void user() { MeasureWF m(\"${work}/user.tct\", 0); printf(m.GetEntries() == 2 ? \"INTERPRETER OK\\n\" : \"FAIL\\n\"); }\n")
set(ENV{LD_LIBRARY_PATH} "${prefix}/lib:${ROOT_BINDIR}/../lib")
set(ENV{ROOT_INCLUDE_PATH} "${prefix}/include/DriftKit")
set(ENV{PYTHONPATH} "${prefix}/python")
set(ENV{DK_DRIFTSIM} "") # the installed simulator, not the one ./run points to
execute_process(COMMAND ${ROOT_BINDIR}/root.exe -l -b -q ${work}/user.C OUTPUT_VARIABLE out ERROR_VARIABLE err)
# (a module or dictionary that does not load is reported as an error)
if(NOT out MATCHES "INTERPRETER OK" OR err MATCHES "Error in <")
  message(FATAL_ERROR "interpreter: ${out}${err}")
endif()
# Python: import driftkit loads the moved library and sets the header path itself
set(ENV{LD_LIBRARY_PATH} "")
set(ENV{ROOT_INCLUDE_PATH} "")
execute_process(COMMAND ${PYTHON} -c
  "import driftkit; m = driftkit.MeasureWF('${work}/user.tct', 0); print('PYTHON OK' if len(m) == 2 and driftkit.__version__ == '${VERSION}' else 'FAIL', driftkit.driftsim())"
  OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT out MATCHES "PYTHON OK ${prefix}/bin/driftsim")
  message(FATAL_ERROR "python: ${out}${err}")
endif()
message("installed DriftKit used from C++, the interpreter and Python")
