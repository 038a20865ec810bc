target_sources(kavor_ui PRIVATE
  platform/ui/application.cpp
)
