# What `cmake --install` puts under the prefix, and the Debian package `cpack -G DEB` makes of it:
#   bin/                      the programs, and the Python tools as commands (tolvena-plot,
#                             tolvena-status, tolvena-sweep, tolvena-snapshots)
#   TOLVENA_PYTHON_DIR/tolvena  the Python package, where Debian's python3 finds it
#   share/tolvena/examples/   the example models
#   share/doc/tolvena/        README.md and docs/
# The installed package knows where its programs are (the module _installed beside it holds the
# path from the package to bin/), so installed tools never take a checkout's build and a
# checkout's tools never take an installed copy.
# Debian's python3 looks in lib/python3.X/dist-packages under /usr and /usr/local (and in
# lib/python3/dist-packages under /usr only, where Debian's own packages go): the versioned
# folder serves both prefixes. Another prefix needs PYTHONPATH for `import tolvena`; its
# installed commands find the package by themselves.
set(python_dir_default lib/python3/dist-packages)
if(EXISTS /usr/bin/python3)
  execute_process(COMMAND /usr/bin/python3 -c "import sys; print('%d.%d' % sys.version_info[:2])"
                  OUTPUT_VARIABLE python_version OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE python_status)
  if(python_status EQUAL 0 AND python_version MATCHES "^3\\.[0-9]+$")
    set(python_dir_default lib/python${python_version}/dist-packages)
  endif()
endif()
set(TOLVENA_PYTHON_DIR ${python_dir_default} CACHE STRING
    "Folder under the install prefix for the Python package (Debian's python3 finds lib/python3.X/dist-packages)")
if(IS_ABSOLUTE "${TOLVENA_PYTHON_DIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  message(FATAL_ERROR "TOLVENA_PYTHON_DIR and CMAKE_INSTALL_BINDIR must be folders relative to the install prefix")
endif()

set(installed_dir ${CMAKE_BINARY_DIR}/installed)
file(RELATIVE_PATH package_to_bin /prefix/${TOLVENA_PYTHON_DIR}/tolvena /prefix/${CMAKE_INSTALL_BINDIR})
file(RELATIVE_PATH bin_to_python /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${TOLVENA_PYTHON_DIR})
file(WRITE ${installed_dir}/_installed.py
     "# Installed with the package: the folder of the installed programs, from this package.\nBIN_DIR = \"${package_to_bin}\"\n")

install(DIRECTORY ${CMAKE_SOURCE_DIR}/tools/python/tolvena DESTINATION ${TOLVENA_PYTHON_DIR}
        FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
install(FILES ${installed_dir}/_installed.py DESTINATION ${TOLVENA_PYTHON_DIR}/tolvena)
# The model stepped from Python, where this build made it: beside the package, for the python3
# it was built for.
if(TARGET tolvena_model)
  install(TARGETS tolvena_model LIBRARY DESTINATION ${TOLVENA_PYTHON_DIR})
endif()

# The commands are the checkout's scripts with their path to the package changed from
# tools/python to the installed package.
set(python_tools tolvena-plot:tolvena-plot tolvena-status:tolvena-status tolvena-sweep:tolvena-sweep
    tolvena-netcdf:tolvena-netcdf snapshots:tolvena-snapshots)
set(checkout_path [[os.path.join(os.path.dirname(os.path.realpath(__file__)), "python")]])
foreach(pair ${python_tools})
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 src)
  list(GET pair 1 cmd)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/${src})
  file(READ ${CMAKE_SOURCE_DIR}/tools/${src} text)
  string(FIND "${text}" "${checkout_path}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "tools/${src} does not put tools/python on sys.path with the line the install rewrites")
  endif()
  string(REPLACE "${checkout_path}" "os.path.join(os.path.dirname(os.path.realpath(__file__)), \"${bin_to_python}\")"
         text "${text}")
  string(REPLACE "tools/snapshots" "tolvena-snapshots" text "${text}")
  string(REPLACE "tools/tolvena-" "tolvena-" text "${text}")
  file(WRITE ${installed_dir}/${cmd} "${text}")
  install(PROGRAMS ${installed_dir}/${cmd} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvena/examples)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The programs alone, without the tests and benchmarks: what tools/package builds.
get_property(all_targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
set(program_targets)
foreach(t ${all_targets})
  get_target_property(type ${t} TYPE)
  if(type STREQUAL "EXECUTABLE" AND t MATCHES "^tolvena(-[a-z]+)?$")
    list(APPEND program_targets ${t})
  endif()
endforeach()
# and the model stepped from Python, where this build makes it
if(TARGET tolvena_model)
  list(APPEND program_targets tolvena_model)
endif()
add_custom_target(programs DEPENDS ${program_targets})

# The Debian package: `cpack -G DEB` in a build configured as tools/package does (installed
# under /usr, the portable instruction set). The libraries the programs link are found by
# dpkg-shlibdeps; the Python tools need numpy and matplotlib; VTK's Python module, from either
# of Debian's packages, serves the converted files' readers and ParaView's scripts.
set(CPACK_PACKAGE_NAME tolvena)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "2D thermo-mechanical simulator of the deforming lithosphere")
set(CPACK_PACKAGE_DESCRIPTION
    "tolvena simulates the long-term deformation and heat of a vertical section through the\n\
lithosphere (rifting, ridges fed by dikes, faulting with strain softening, erosion and\n\
sedimentation) with an explicit Lagrangian scheme. The package holds the simulator, its\n\
parameter-file tool, the VTK converter, the Python tools (plots, status, sweeps, snapshots)\n\
with their Python package, the example models and the documentation.")
set(CPACK_PACKAGE_CONTACT "tolvena developers <tolvena@localhost>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, python3-numpy, python3-matplotlib")
# The module of the model stepped from Python is built for one minor version of python3.
if(TARGET tolvena_model AND python_version MATCHES "^3\\.([0-9]+)$")
  math(EXPR python_next "${CMAKE_MATCH_1} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${python_version}), python3 (<< 3.${python_next}), python3-numpy, python3-matplotlib")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-vtk9 | python3-paraview, parallel")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "paraview, xvfb, slurm-client")
# A package made from a build for one instruction set says so when it is made.
if(TOLVENA_ARCH)
  file(WRITE ${CMAKE_BINARY_DIR}/cpack_arch.cmake
       "message(WARNING \"this build is for -march=${TOLVENA_ARCH}: its package runs only on machines \"\n"
       "        \"with that instruction set (tools/package makes a portable one)\")\n")
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack_arch.cmake)
endif()
include(CPack)
