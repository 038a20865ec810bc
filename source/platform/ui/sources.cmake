target_sources(kavor_ui PRIVATE
  platform/ui/application.cpp
  platform/ui/formstorage.cpp
  platform/ui/datasource.cpp
  platform/ui/dbcontrols.cpp
  platform/ui/xdbgrid.cpp
  platform/ui/DBSBtn.cpp
)
