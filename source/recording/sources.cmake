# Files of this area in kavor_core.
target_sources(kavor_core PRIVATE
  recording/buchen.cpp
  recording/formula.cpp
  recording/Rechnen.cpp
)
target_sources(kavor_core PRIVATE
  recording/auswert.cpp
  recording/auswert_accounts.cpp
  recording/auswert_shift.cpp
  recording/auswerterror.cpp
)
target_sources(kavor_core PRIVATE
  recording/status.cpp
  recording/Buch.cpp
  recording/Buchlog.cpp
  recording/auswertung.cpp
)
target_sources(kavor_core PRIVATE
  recording/Urlaub.cpp
)
target_sources(kavor_core PRIVATE
  recording/Urlaubsplan.cpp
)
target_sources(kavor_core PRIVATE
  recording/Urlaubdruck.cpp
)
