# Installs the build tree into a prefix, builds the downstream project against
# it with find_package(DriftKit), runs its program, and has ROOT's interpreter
# and Python find the installed classes by name.
#   cmake -DBUILD=<build dir> -DSRC=<this dir> -DROOT_DIR=<ROOT's cmake dir> -DCXX=<compiler>
#         -DPYTHON=<python> -P run.cmake
set(work ${BUILD}/downstream)
set(prefix ${work}/prefix)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

step(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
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
step(${CMAKE_COMMAND} -S ${SRC} -B ${work}/build -DCMAKE_PREFIX_PATH=${prefix} -DROOT_DIR=${ROOT_DIR}
     -DCMAKE_CXX_COMPILER=${CXX})
step(${CMAKE_COMMAND} --build ${work}/build)
# the program finds the installed library through its run path, nothing in the
# environment (which may point into the build tree)
set(ENV{LD_LIBRARY_PATH} "")
set(ENV{ROOT_INCLUDE_PATH} "")
step(${work}/build/driftkit-user ${work})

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
execute_process(COMMAND ${PYTHON} -c
  "import driftkit, ROOT; m = ROOT.MeasureWF('${work}/user.tct', 0); print('PYTHON OK' if len(m) == 2 else 'FAIL', driftkit.driftsim())"
  OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT out MATCHES "PYTHON OK ${prefix}/bin/driftsim")
  message(FATAL_ERROR "python: ${out}${err}")
endif()
message("installed DriftKit used from C++, the interpreter and Python")
