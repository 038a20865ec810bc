# Files of this area in kavor_core.
target_sources(kavor_core PRIVATE
  masterdata/abteilung.cpp
  masterdata/ftag.cpp
  masterdata/Konten.cpp
)
