# The test support that the tests and the fuzz target share: a whole
# session run in this process (session.*) and the check of what any
# session writes (transcript.*). Either folder includes this; the first
# defines the library.
include_guard(GLOBAL)
add_library(test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/session.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/transcript.cpp)
target_include_directories(test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_support PRIVATE calc_options PUBLIC calc)
