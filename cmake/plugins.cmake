# How the camera host's plug-ins are built: C++ without exceptions, RTTI
# or the C++ runtime, everything hidden but the entry points, all symbols
# bound at load time. In the ARM build every undefined symbol must come
# from a named library.

set(CAMCAL_PLUGIN_COMPILE_OPTIONS
    -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fvisibility=hidden -fvisibility-inlines-hidden)
set(CAMCAL_PLUGIN_LINK_OPTIONS -Wl,-z,now -Wl,-z,relro -Wl,--as-needed -static-libgcc)
if(NOT CAMCAL_SANITIZE)
  # Sanitizer runtimes live in the executable, so sanitized plug-ins have
  # undefined references by design.
  list(APPEND CAMCAL_PLUGIN_LINK_OPTIONS -Wl,--no-undefined)
endif()

set(CAMCAL_FRAME_REAR_SOURCES ${PROJECT_SOURCE_DIR}/frame/diagnostics_rear.cpp)
set(CAMCAL_FRAME_FRONT_SOURCES ${PROJECT_SOURCE_DIR}/frame/diagnostics_front.cpp)
# The steps both rear module families decode alike.
set(CAMCAL_REAR_SOURCES ${PROJECT_SOURCE_DIR}/rear/blocks.cpp)

# The tree's options first (cmake/build_flags.cmake), then the plug-ins' own.
function(camcal_plugin_target target)
  target_compile_features(${target} PRIVATE cxx_std_20)
  target_compile_options(${target} PRIVATE ${CAMCAL_COMPILE_OPTIONS} ${CAMCAL_PLUGIN_COMPILE_OPTIONS})
  target_link_options(${target} PRIVATE ${CAMCAL_LINK_OPTIONS} ${CAMCAL_PLUGIN_LINK_OPTIONS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  # Linked by the C driver so that no C++ runtime library is named.
  set_target_properties(${target} PROPERTIES
    LINKER_LANGUAGE C
    SKIP_BUILD_RPATH TRUE
    PREFIX "lib")
endfunction()

# camcal_eeprom_library(<module> SOURCES ... LIBS ...)
function(camcal_eeprom_library module)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(target mmcamera_${module}_eeprom)
  add_library(${target} SHARED ${ARG_SOURCES})
  camcal_plugin_target(${target})
  target_compile_definitions(${target} PRIVATE EEPROM_MODULE=${module})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
endfunction()

# camcal_actuator_library(<name> SOURCES ...)
function(camcal_actuator_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  set(target actuator_${name})
  add_library(${target} SHARED ${ARG_SOURCES})
  camcal_plugin_target(${target})
endfunction()
