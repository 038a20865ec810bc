# Windows of this area in kavor_ui.
target_sources(kavor_ui PRIVATE
  masterdata/windows/abteilung.cpp
  masterdata/windows/formula_editor.cpp
  masterdata/windows/ftag.cpp
  masterdata/windows/GenFtagDialog.cpp
  masterdata/windows/Konten.cpp
  masterdata/windows/PStamm.cpp
  masterdata/windows/spin_edit.cpp
  masterdata/windows/Zeitmodell.cpp
)
