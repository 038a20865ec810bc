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
  shell/schema_upgrade.cpp
)
target_sources(kavor_core PRIVATE
  shell/Funcs.cpp
  shell/Scan.cpp
  shell/Tools.cpp
  shell/sysvar.cpp
)
