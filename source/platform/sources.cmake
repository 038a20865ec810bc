target_sources(kavor_platform PRIVATE
  platform/day_fraction.cpp
  platform/number_text.cpp
  platform/db/types.cpp
  platform/db/busy_wait.cpp
  platform/db/catalogue.cpp
  platform/db/connection.cpp
  platform/db/dataset.cpp
  platform/db/names.cpp
  platform/db/pg_backend.cpp
  platform/db/query.cpp
  platform/db/sqlite_backend.cpp
  platform/db/table.cpp
  platform/db/table_lock.cpp
)
target_sources(kavor_platform PRIVATE
  platform/ini_file.cpp
  platform/paths.cpp
  platform/input_file.cpp
  platform/save_file.cpp
  platform/server_address.cpp
  platform/workstation.cpp
  platform/single_instance.cpp
  platform/download.cpp
)
target_sources(kavor_platform PRIVATE
  platform/codepage.cpp
  platform/shell_open.cpp
)
target_sources(kavor_platform PRIVATE platform/picture.cpp)
