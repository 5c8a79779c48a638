# The module registry: every camera module with an EEPROM library, its
# family (the folder whose sources build it: rear_main, rear_aux, front)
# and its supplier. The plug-in targets, the test registrations, camhost's
# samples and module table and the Android.bp check all draw from here;
# docs/adding-a-module.md says what else a new module needs.
#
#   camcal_family(<family> <description> <actuator>)
#   camcal_module(<name> <family> <supplier>)
#
# A family names its description, the family_layout its <family>/layout.h
# defines, and the actuator library its modules drive (none: fixed focus).

set(CAMCAL_FAMILIES)
set(CAMCAL_MODULES)

macro(camcal_family family description actuator)
  list(APPEND CAMCAL_FAMILIES ${family})
  set(CAMCAL_MODULES_${family})
  set(CAMCAL_FAMILY_DESCRIPTION_${family} ${description})
  set(CAMCAL_FAMILY_ACTUATOR_${family} ${actuator})
endmacro()

macro(camcal_module name family supplier)
  if(NOT "${family}" IN_LIST CAMCAL_FAMILIES)
    message(FATAL_ERROR "module ${name}: family ${family}, expected one of ${CAMCAL_FAMILIES}")
  endif()
  list(APPEND CAMCAL_MODULES ${name})
  list(APPEND CAMCAL_MODULES_${family} ${name})
  set(CAMCAL_MODULE_FAMILY_${name} ${family})
  set(CAMCAL_MODULE_SUPPLIER_${name} ${supplier})
endmacro()

camcal_family(rear_main kRearMainLayout quarv_ov16885_fp5510a)
camcal_family(rear_aux kRearAuxLayout quarv_imx376_ofilm_back_ii_dw9763)
camcal_family(front kFrontLayout none)

camcal_module(quarv_imx486_ofilm_ii rear_main ofilm)
camcal_module(quarv_imx486_sunny_iii rear_main sunny)
camcal_module(quarv_imx376_ofilm_back_ii rear_aux ofilm)
camcal_module(quarv_imx376_sunny_back_iii rear_aux sunny)
camcal_module(quarv_imx376_ofilm_front_ii front ofilm)
camcal_module(quarv_imx376_sunny_front_i front sunny)

# The actuator libraries, by name (libactuator_<name>).
set(CAMCAL_ACTUATORS quarv_ov16885_fp5510a quarv_imx376_ofilm_back_ii_dw9763)

# camcal_eeprom_targets(<out> <module>...): the plug-in targets of modules.
function(camcal_eeprom_targets out)
  set(targets)
  foreach(module ${ARGN})
    list(APPEND targets mmcamera_${module}_eeprom)
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The registry for C++: per family a list of names in quotes, and the
# whole registry as CAMCAL_REGISTERED_MODULES(row), one row(name, family,
# supplier) per module, to build a table in the reader's own types.
set(registry_text "/* Generated from cmake/modules.cmake; edit the registry, not this file. */\n#pragma once\n\n")
foreach(family ${CAMCAL_FAMILIES})
  string(TOUPPER ${family} upper)
  list(TRANSFORM CAMCAL_MODULES_${family} PREPEND "\"" OUTPUT_VARIABLE quoted)
  list(TRANSFORM quoted APPEND "\"")
  list(JOIN quoted ", " quoted)
  string(APPEND registry_text "#define CAMCAL_${upper}_MODULES ${quoted}\n")
endforeach()
string(APPEND registry_text "\n#define CAMCAL_REGISTERED_MODULES(row)")
foreach(module ${CAMCAL_MODULES})
  string(APPEND registry_text " \\\n\trow(${module}, ${CAMCAL_MODULE_FAMILY_${module}}, ${CAMCAL_MODULE_SUPPLIER_${module}})")
endforeach()
string(APPEND registry_text "\n")
set(CAMCAL_REGISTRY_INCLUDE_DIR ${CMAKE_BINARY_DIR}/registry)
file(CONFIGURE OUTPUT ${CAMCAL_REGISTRY_INCLUDE_DIR}/module_registry.h CONTENT "${registry_text}" @ONLY)

# The families for the tools: each description's header, and
# CAMCAL_REGISTERED_FAMILIES(row), one row(family, description, actuator)
# per family. Apart from the plug-ins, only model/modules.cpp includes it.
set(family_text "/* Generated from cmake/modules.cmake; edit the registry, not this file. */\n#pragma once\n\n")
foreach(family ${CAMCAL_FAMILIES})
  string(APPEND family_text "#include \"${family}/layout.h\"\n")
endforeach()
string(APPEND family_text "\n#define CAMCAL_REGISTERED_FAMILIES(row)")
foreach(family ${CAMCAL_FAMILIES})
  string(APPEND family_text " \\\n\trow(${family}, ${CAMCAL_FAMILY_DESCRIPTION_${family}}, ${CAMCAL_FAMILY_ACTUATOR_${family}})")
endforeach()
string(APPEND family_text "\n")
file(CONFIGURE OUTPUT ${CAMCAL_REGISTRY_INCLUDE_DIR}/family_registry.h CONTENT "${family_text}" @ONLY)
