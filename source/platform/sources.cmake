target_sources(kavor_platform PRIVATE
  platform/day_fraction.cpp
  platform/db/types.cpp
  platform/db/catalogue.cpp
)
