# Windows of this area in kavor_ui.
target_sources(kavor_ui PRIVATE output/windows/export.cpp)
target_sources(kavor_ui PRIVATE
  output/windows/output.cpp
  output/windows/output_options.cpp
  output/windows/script_host.cpp
  output/windows/Reports.cpp
  output/windows/RepSel.cpp
  output/windows/Oreport.cpp
  output/windows/script_text_edit.cpp
)
