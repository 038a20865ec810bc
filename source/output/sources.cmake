# Files of this area in kavor_core.
target_sources(kavor_core PRIVATE
  output/barcode.cpp
  output/command_stream.cpp
  output/document_file.cpp
  output/output.cpp
  output/output_mail.cpp
  output/output_options.cpp
  output/Oreport.cpp
  output/script_data.cpp
  output/script_expr.cpp
  output/script_layout.cpp
  output/script_reader.cpp
  output/script_stmt.cpp
  output/script_target.cpp
  output/script_value.cpp
  output/page_images.cpp
  output/print_job.cpp
  output/qt_canvas.cpp
  output/render.cpp
  output/Reports.cpp
  output/script_editor.cpp
  output/table_export.cpp
)

# Barcodes (libzint) ship no CMake or pkg-config files on every system: find them directly.
find_path(ZINT_INCLUDE_DIR zint.h REQUIRED)
find_library(ZINT_LIBRARY zint REQUIRED)
target_include_directories(kavor_core PRIVATE ${ZINT_INCLUDE_DIR})
target_link_libraries(kavor_core PRIVATE ${ZINT_LIBRARY})
target_sources(kavor_core PRIVATE output/export.cpp)

# Excel workbooks of the table export (libxlsxwriter).
find_path(XLSXWRITER_INCLUDE_DIR xlsxwriter.h REQUIRED)
find_library(XLSXWRITER_LIBRARY xlsxwriter REQUIRED)
target_include_directories(kavor_core PRIVATE ${XLSXWRITER_INCLUDE_DIR})
target_link_libraries(kavor_core PRIVATE ${XLSXWRITER_LIBRARY})
# A written workbook is read back with the zip library's reader (minizip).
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
target_link_libraries(kavor_core PRIVATE PkgConfig::MINIZIP)
