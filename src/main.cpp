// Lumaro Uploader: a local web page that uploads a folder of event photos to the gallery service.
#include "app/lifecycle.h"

int main() { lumaro::app::runApp(); }
