# Windows of this area in kavor_ui.
target_sources(kavor_ui PRIVATE
  recording/windows/auswerterror.cpp
  recording/windows/Rechnen.cpp
  recording/windows/buchen.cpp
  recording/windows/status.cpp
)
target_sources(kavor_ui PRIVATE
  recording/windows/Buch.cpp
  recording/windows/Buchlog.cpp
)
target_sources(kavor_ui PRIVATE
  recording/windows/auswert.cpp
)
target_sources(kavor_ui PRIVATE
  recording/windows/Urlaub.cpp
)
