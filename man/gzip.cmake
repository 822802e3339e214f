# Compresses the file IN into OUT with gzip, needing nothing beyond CMake.
file(ARCHIVE_CREATE OUTPUT "${OUT}" PATHS "${IN}" FORMAT raw COMPRESSION GZip)
