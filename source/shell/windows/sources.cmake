# Windows of this area in kavor_ui.
target_sources(kavor_ui PRIVATE
  shell/windows/common.cpp
  shell/windows/divdialogs.cpp
  shell/windows/error.cpp
  shell/windows/infli.cpp
  shell/windows/Input.cpp
  shell/windows/input4.cpp
  shell/windows/MInfo.cpp
  shell/windows/Question2.cpp
  shell/windows/SInfo.cpp
  shell/windows/main.cpp
  shell/windows/zugang.cpp
)
target_sources(kavor_ui PRIVATE
  shell/windows/ObjLog.cpp
  shell/windows/ObjLogOpen.cpp
  shell/windows/Sellist.cpp
)
target_sources(kavor_ui PRIVATE
  shell/windows/about.cpp
)
# Where the program information window fetches the version history "raz_history.htm" from
# (an FTP or HTTP address); empty: the button says that none is set.
set(KAVOR_HISTORY_URL "" CACHE STRING "Address of the version-history page")
if(KAVOR_HISTORY_URL)
  set_source_files_properties(shell/windows/about.cpp PROPERTIES
    COMPILE_DEFINITIONS "KAVOR_HISTORY_URL=\"${KAVOR_HISTORY_URL}\"")
endif()
