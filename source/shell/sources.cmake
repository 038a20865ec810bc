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
)
