target_sources(kavor_ui PRIVATE
  platform/ui/application.cpp
  platform/ui/formstorage.cpp
  platform/ui/datasource.cpp
  platform/ui/dbcontrols.cpp
  platform/ui/xdbgrid.cpp
  platform/ui/DBSBtn.cpp
  platform/ui/deferred_timer.cpp
  platform/ui/deferred_call.cpp
  platform/ui/wait_feedback.cpp
  platform/ui/wait_window.cpp
)
# The generated form classes (ui_*.h) are part of the windows' headers.
target_include_directories(kavor_ui PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/kavor_ui_autogen/include)
