# Files of this area in kavor_core.
target_sources(kavor_core PRIVATE
  masterdata/abteilung.cpp
  masterdata/ftag.cpp
  masterdata/Konten.cpp
  masterdata/PStamm.cpp
  masterdata/Zeitmodell.cpp
  masterdata/Zeitkonto.cpp
  masterdata/stammlog.cpp
  masterdata/MasterTree.cpp
  masterdata/Einstellungen.cpp
)
target_sources(kavor_core PRIVATE
  masterdata/rights_grid.cpp
  masterdata/personnel_import.cpp
)
