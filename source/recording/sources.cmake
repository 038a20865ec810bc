# Files of this area in kavor_core.
target_sources(kavor_core PRIVATE
  recording/auswert.cpp
  recording/auswert_accounts.cpp
  recording/auswert_shift.cpp
  recording/auswerterror.cpp
)
