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
