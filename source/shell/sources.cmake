# Files of this area in kavor_core.
target_sources(kavor_core PRIVATE
  shell/Global.cpp
  shell/adsutils.cpp
  shell/divdialogs.cpp
  shell/new_database.cpp
  shell/common.cpp
  shell/error.cpp
  shell/HTMLHelpAPI.cpp
  shell/SInfo.cpp
  shell/ObjLog.cpp
  shell/main.cpp
  shell/Sellist.cpp
  shell/about.cpp
  shell/person_month.cpp
  shell/schema_upgrade.cpp
  shell/clock.cpp
  shell/navigation.cpp
  shell/zugang.cpp
)
target_sources(kavor_core PRIVATE
  shell/Funcs.cpp
  shell/Scan.cpp
  shell/Tools.cpp
  shell/sysvar.cpp
)

# The supervisor's day code exists only in a build given its 32-bit mask; there is no default.
set(KAVOR_SUPERVISOR_DAY_MASK "" CACHE STRING
    "32-bit mask of the supervisor's day code (decimal or 0x hexadecimal); empty: no day code")
if(NOT KAVOR_SUPERVISOR_DAY_MASK STREQUAL "")
  if(NOT KAVOR_SUPERVISOR_DAY_MASK MATCHES "^(0[xX][0-9A-Fa-f]+|[0-9]+)$")
    message(FATAL_ERROR "KAVOR_SUPERVISOR_DAY_MASK must be a whole number")
  endif()
  math(EXPR kavor_day_mask "${KAVOR_SUPERVISOR_DAY_MASK}")
  if(kavor_day_mask GREATER 4294967295 OR kavor_day_mask LESS 0)
    message(FATAL_ERROR "KAVOR_SUPERVISOR_DAY_MASK must fit into 32 bits")
  endif()
  set_source_files_properties(shell/zugang.cpp PROPERTIES
    COMPILE_DEFINITIONS "KAVOR_SUPERVISOR_DAY_MASK=${kavor_day_mask}U")
endif()
