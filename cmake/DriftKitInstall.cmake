# Installation: `cmake --install build --prefix DIR` puts
#   DIR/include/DriftKit/           the headers (also what cling needs: ROOT_INCLUDE_PATH)
#   DIR/lib/libDriftKit.so          with libDriftKit.rootmap and the C++ module DriftKit.pcm
#                                   (its module.modulemap in include/DriftKit/) or libDriftKit_rdict.pcm
#   DIR/lib/cmake/DriftKit/         DriftKitConfig.cmake: find_package(DriftKit) gives DriftKit::DriftKit
#   DIR/bin/                        the programs (dk_install_program)
#   DIR/python/driftkit/            the Python module (PYTHONPATH=DIR/python)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/DriftKit)
set(DK_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/DriftKit)

target_include_directories(DriftKit INTERFACE $<INSTALL_INTERFACE:${DK_INSTALL_INCLUDEDIR}>)
# the installed library finds ROOT's where it was built against
set_target_properties(DriftKit PROPERTIES INSTALL_RPATH "${ROOT_LIBRARY_DIR}")
# ROOT's bundled external libraries must be visible to the linker of every
# program that links the library
if(DK_ROOT_EXTLIBS AND EXISTS ${DK_ROOT_EXTLIBS})
  target_link_options(DriftKit INTERFACE "LINKER:-rpath-link,${DK_ROOT_EXTLIBS}")
endif()

install(TARGETS DriftKit EXPORT DriftKitTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
list(TRANSFORM DK_HEADERS PREPEND ${CMAKE_SOURCE_DIR}/include/ OUTPUT_VARIABLE DK_HEADER_FILES)
install(FILES ${DK_HEADER_FILES} DESTINATION ${DK_INSTALL_INCLUDEDIR})
if(DK_CXXMODULE)
  # the module beside the library, its map beside the headers, and the map
  # ROOT reads beside the library pointing there
  file(RELATIVE_PATH rel /${CMAKE_INSTALL_LIBDIR} /${DK_INSTALL_INCLUDEDIR}/module.modulemap)
  file(WRITE ${CMAKE_BINARY_DIR}/install/module.modulemap "extern module DriftKit \"${rel}\"\n")
  install(FILES ${DK_ROOTMAP} ${DK_LIBDIR}/DriftKit.pcm ${CMAKE_BINARY_DIR}/install/module.modulemap
    DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${DK_MODULEMAP} DESTINATION ${DK_INSTALL_INCLUDEDIR})
else()
  install(FILES ${DK_ROOTMAP} ${DK_LIBDIR}/libDriftKit_rdict.pcm DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/python/driftkit DESTINATION python
  PATTERN __pycache__ EXCLUDE)

install(EXPORT DriftKitTargets NAMESPACE DriftKit:: DESTINATION ${DK_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/DriftKitConfig.cmake.in
  ${CMAKE_BINARY_DIR}/DriftKitConfig.cmake INSTALL_DESTINATION ${DK_INSTALL_CMAKEDIR}
  PATH_VARS DK_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/DriftKitConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/DriftKitConfig.cmake ${CMAKE_BINARY_DIR}/DriftKitConfigVersion.cmake
  DESTINATION ${DK_INSTALL_CMAKEDIR})

# A program for users, installed into bin/: dk_install_program(<target>)
function(dk_install_program target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "\$ORIGIN/../${CMAKE_INSTALL_LIBDIR};${ROOT_LIBRARY_DIR}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
